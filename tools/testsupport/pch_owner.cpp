// Owns the test framework's precompiled header, which every test program
// reuses. An executable, so the header is compiled as the tests are
// (position-independent executable code).
int main() { return 0; }
