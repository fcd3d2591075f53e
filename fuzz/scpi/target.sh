# The SCPI message parser's fuzzer, as fuzz/run.sh builds and runs it.
# Paths are relative to the repository; every array is read by run.sh.
harness=fuzz/scpi/message_fuzzer.cpp
instrumented=(tools/scpi/message.cpp)
includes=(tools/scpi)
# A message is bounded by the server at 64 KiB; the parser's paths show well below that.
options=(-max_len=4096 -dict=fuzz/scpi/scpi.dict)
