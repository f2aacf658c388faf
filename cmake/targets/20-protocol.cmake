# Wire protocol: unit tests, fuzz targets and the classify/validate benchmark.
korva_test(protocol_tests protocol korva_protocol)
korva_fuzz(fuzz_protocol_classify tests/fuzz/fuzz_protocol_classify.cpp korva_protocol)
korva_fuzz(fuzz_protocol_address tests/fuzz/fuzz_protocol_address.cpp korva_protocol)
korva_fuzz(fuzz_protocol_text tests/fuzz/fuzz_protocol_text.cpp korva_protocol)
korva_bench(protocol_bench SOURCES bench/protocol_bench.cpp LIBS korva_protocol)
