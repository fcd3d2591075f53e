// Marks a definition as part of the library's exported interface; everything else stays hidden.
#pragma once

#define VLCR_EXPORT __attribute__((visibility("default")))
