// A library that one of the test plugins needs, so that a test can take it away.
extern "C" __attribute__((visibility("default"))) const char* amber_test_dependency_name(void) {
  return "test plugin with a dependency";
}
