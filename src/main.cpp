#include "run.hpp"

// The command line is not read: the counter always works on text.txt.
int main() { return slova::run(); }
