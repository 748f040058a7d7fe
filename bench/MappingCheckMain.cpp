// mapping-check INPUT.obj REMESH.obj MAPPING [--samples N] [--json]: how well the mapping of a
// remesh takes its quads back onto the input (see MappingCheck.h and --help).

#include <cstdio>

#include "MappingCheck.h"

int main(int argc, char** argv) { return mappingcheck::mappingCheckMain(argc, argv, stdout, stderr); }
