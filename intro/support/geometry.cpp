// NOT YET BUILT: the tables and 3D helpers come with their own piece of work.
#include "intro/support/geometry.h"

#include "intro/main.h"

int16_t CosTable[256];
int16_t SinTable[256];
int16_t SortKeys[101];
int16_t SortValues[101];

void InitTables() { NotYetBuilt("InitTables"); }
