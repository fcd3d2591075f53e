/* list_and_measure.c - lists the declared devices, opens one and takes a reading on each of its
 * channels at 1 kHz, using the C interface of libvlcr directly.
 *
 * Usage: list_and_measure [DEVICE-NAME]   (default: the first declared device) */
#include <vlcr.h>

#include <stdio.h>
#include <string.h>

/* Prints the library's message for a failed call; returns whether the call succeeded. */
static int check(int64_t code, const char *what) {
  if (code == LCR_OK) return 1;
  char message[LCR_ERROR_STRING_SIZE];
  LcrGetErrorString(code, message);
  fprintf(stderr, "%s: %s (%lld)\n", what, message, (long long)code);
  return 0;
}

int main(int argc, char **argv) {
  char first[LCR_DEVICE_NAME_SIZE] = "";
  int16_t index = 0;
  for (;; ++index) {
    char name[LCR_DEVICE_NAME_SIZE];
    char kind[LCR_DEVICE_KIND_SIZE];
    int64_t code = LcrQueryDeviceName(index, name, kind);
    if (code == LCR_E_NO_DEVICE) break;
    if (!check(code, "LcrQueryDeviceName")) return 1;
    printf("device %d: %s (%s)\n", index, name, kind);
    if (index == 0) memcpy(first, name, sizeof first);
  }
  const char *chosen = argc > 1 ? argv[1] : first;
  if (chosen[0] == '\0') {
    fprintf(stderr, "no device is declared in the configuration\n");
    return 1;
  }

  int16_t id = -1;
  if (!check(LcrInit(chosen, &id), "LcrInit")) return 1;
  int status = 0;
  uint16_t channels = 0;
  if (check(LcrGetMaxChannels(id, &channels), "LcrGetMaxChannels")) {
    printf("%s: id %d, %u channel(s)\n", chosen, id, (unsigned)channels);
    for (uint16_t ch = 0; ch < channels; ++ch) {
      float capacitance = 0, loss = 0;
      int32_t board_status = 0;
      if (!check(LcrSetFrequency(id, ch, LCR_FREQUENCY_1KHZ), "LcrSetFrequency") ||
          !check(LcrSingleCMeasure(id, ch, &capacitance, &loss, &board_status), "LcrSingleCMeasure")) {
        status = 1;
        break;
      }
      printf("channel %u: C = %.6g F, D = %.6g, status %d\n", (unsigned)ch, capacitance, loss,
             (int)board_status);
    }
  } else {
    status = 1;
  }
  /* One LcrExit for the one LcrInit, also after a failure. */
  if (!check(LcrExit(id), "LcrExit")) status = 1;
  return status;
}
