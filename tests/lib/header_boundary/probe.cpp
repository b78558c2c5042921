// An application file that includes one header (PROBE_HEADER), built with the
// application's include set by the header boundary check.
#include PROBE_HEADER
