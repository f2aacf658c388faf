# Platform layer and address functions: unit tests and the profile-file fuzzer.
korva_test(platform_tests platform korva_protocol)
korva_test(connectivity_tests connectivity korva_protocol)
korva_fuzz(fuzz_platform_ini tests/fuzz/fuzz_platform_ini.cpp korva_platform)
