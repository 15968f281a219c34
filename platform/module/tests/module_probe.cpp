// A module with one entry, which answers with a number the test knows.
extern "C" __attribute__((visibility("default"))) int tamberlo_module_probe_answer() { return 1729; }
