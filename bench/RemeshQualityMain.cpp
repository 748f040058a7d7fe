// remesh-quality INPUT.obj REMESH.obj --target N [--features] [--json]: the figures by which a
// quad remesh is judged (see RemeshQuality.h and --help).

#include <cstdio>

#include "RemeshQuality.h"

int main(int argc, char** argv) { return remeshquality::remeshQualityMain(argc, argv, stdout, stderr); }
