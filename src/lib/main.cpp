/*
 * Program entry point; the exit status is whatever run returns.
 */
#include "lib/run.h"

int main() { return vantrel::run(); }
