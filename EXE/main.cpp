// halvexon: the runtime of packaged HX applications.
#include "EXE/hx_app.h"

int main(int argc, char** argv) { return kvx::runHalvexon(argc, argv); }
