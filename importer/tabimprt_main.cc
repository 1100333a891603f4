// tabimprt: converts OLGA tablature archives into Chorix import archives.
#include "importer/import_startup.h"
#include "platform/environment.h"

int main(int argc, char** argv) { importer::RunImporter(dos::CommandArguments(argc, argv)); }
