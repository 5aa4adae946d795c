/*
 * Defines the program-wide flags with their starting values.
 */
#include "driver/run_options.h"

// Values go by field order: the fifth, 1, is threads.
RunOptionFlags RunOptions = {0, 0, 0, 0, 1, 0, {}};
