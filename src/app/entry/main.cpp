/*
 * Hands the process arguments to the app's entry and returns its exit code.
 */
#include "app/entry/entry.hpp"

int main(int argc, char** argv) { return qz::app::main(argc, argv); }
