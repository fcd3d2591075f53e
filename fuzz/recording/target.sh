# The recording reader's fuzzer, as fuzz/run.sh builds and runs it.
# Paths are relative to the repository; every array is read by run.sh.
harness=fuzz/recording/recording_reader_fuzzer.cpp
# The reader with the errno names and the wire codec it reads blocks through.
instrumented=(sim/trace/recording.cpp names/src/result_names.cpp wire/src/codec.cpp)
includes=(sim/trace names/include wire/include include)
# The recorder's lines are written with fmt.
libraries=(-lfmt)
options=(-max_len=4096 -dict=fuzz/recording/recording.dict)
