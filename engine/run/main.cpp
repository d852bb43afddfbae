// kerun2, the modelling engine: reads "ftn2", writes "ftn6" and "ftn3".
#include "engine_main.h"

int main() { return kerun2::engine_main(kerun2::run_options{}); }
