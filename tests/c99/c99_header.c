/* A C99 application of libvlcr: includes the header, uses the lock and a few calls that need no device. */
#include <vlcr.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    char text[LCR_ERROR_STRING_SIZE];
    const char *lang = getenv("LANG");
    const int japanese = lang != NULL && strncmp(lang, "ja_JP.", 6) == 0;
    const char *expected = japanese ? "無効なIDが指定されました。" : "Invalid ID was specified.";
    uint16_t trigger = 7;
    int failures = 0;

    if (LcrGetErrorString(LCR_E_INVALID_ID, text) != LCR_OK || strcmp(text, expected) != 0) {
        fprintf(stderr, "LcrGetErrorString(%d) gave \"%s\", expected \"%s\"\n", LCR_E_INVALID_ID, text, expected);
        ++failures;
    }
    if (LcrGetTrigger(10, 0, &trigger) != LCR_OK || trigger != 7 || LcrTimExit() != LCR_OK) {
        fprintf(stderr, "an inert entry point did something\n");
        ++failures;
    }
    /* The exported lock is an ordinary mutex to a C caller. */
    if (pthread_mutex_lock(&mutex_flag) != 0 || pthread_mutex_unlock(&mutex_flag) != 0) {
        fprintf(stderr, "mutex_flag cannot be locked\n");
        ++failures;
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
