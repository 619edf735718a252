// norvel-setup: the window. One running copy per user; a second start raises the first copy's
// window and ends.
#include "app/qt/Startup.h"

int main(int argc, char* argv[]) {
    return norvel::RunNorvelSetup(argc, argv);
}
