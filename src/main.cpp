/*
 * Passes the command line unchanged to runProcess, which does the work.
 */
#include "entry/entry.hpp"

int main(int argc, char** argv) { sorvo::entry::runProcess(argc, argv); }
