/* open_probe.c - opens and closes one device in a process of its own and prints the result code
 * of LcrInit; the binding tests use it to see whether another process still holds the device. */
#include <vlcr.h>

#include <stdio.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: open_probe DEVICE-NAME\n");
    return 2;
  }
  int16_t id = -1;
  const int64_t code = LcrInit(argv[1], &id);
  if (code == LCR_OK) LcrExit(id);
  printf("%lld\n", (long long)code);
  return code == LCR_OK ? 0 : 1;
}
