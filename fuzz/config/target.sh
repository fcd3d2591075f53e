# The configuration reader's fuzzer, as fuzz/run.sh builds and runs it.
# Paths are relative to the repository; every array is read by run.sh.
harness=fuzz/config/config_reader_fuzzer.cpp
# Only src/config (the reader, the value read from the same bytes, the
# surprise finder) carries coverage instrumentation, so that the fuzzer steers
# by their branches and not by the checks around them.
instrumented=(src/config/*.cpp)
includes=(src/config/include src)
options=(-max_len=8192 -dict=fuzz/config/config.dict)
