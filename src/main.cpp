/*
 * Program entry: hands all control to quillmar::run, which never returns.
 */
#include "lib.hpp"

int main() { quillmar::run(); }
