// SPDX-License-Identifier: MIT
#include "cli/ScanCommand.h"

// Passes the arguments after argv[0] to runScanCommand, whose result becomes the exit status.
int main(int argc, char** argv) { return vellum::runScanCommand({argv + 1, argv + argc}); }
