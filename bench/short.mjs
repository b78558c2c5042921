// The short form of a benchmark (BENCH_SHORT=1): one round at small sizes,
// as the test command runs it to see that the benchmark still runs to its end
// and prints its figures. Its figures are not compared with anything.
export const SHORT = process.env.BENCH_SHORT === "1";

// `full` for a benchmark's own run, `short` for the short form.
export const sized = (full, short) => (SHORT ? short : full);
