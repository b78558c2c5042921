/*
 * Program entry: returns vantrel::run's result as the exit status.
 */
#include "app/run.h"

int main() { return vantrel::run(); }
