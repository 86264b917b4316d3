/*
 * Program entry: Run's result becomes the exit status.
 */
#include "app/velune_app.h"

int main(int argc, char** argv) { return miravo::app::CVeluneApp().Run(argc, argv); }
