#include "entry/entry.hpp"

int main(int argc, char** argv) { return sorvo::entry::runProcess(argc, argv); }
