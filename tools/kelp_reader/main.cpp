// kelp-reader: the full-screen reader of a KELP snippet collection.
#include "reader/reader_program.h"

int main(int argc, char** argv) {
  return kelp::ReaderProgramMain(argc, argv);
}
