// norvel-sample-data APP_FOLDER [--small]: writes a stand-in for the vendor's program folder.
#include <iostream>
#include <string>

#include "tools/SampleData.h"

int main(int argc, char** argv) {
    // The argc test comes first, so argv[1] exists before it is read. A folder name that starts
    // with '-' is refused, so `--small` in first place gives the usage text.
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc == 3 && std::string(argv[2]) != "--small")) {
        std::cerr << "usage: norvel-sample-data APP_FOLDER [--small]\n";
        return 2;
    }
    std::string error;
    const auto size = argc == 3 ? norvel::SampleSize::kSmall : norvel::SampleSize::kRealistic;
    if (!norvel::WriteSampleAppFolder(argv[1], size, error)) {
        std::cerr << error << '\n';
        return 1;
    }
    return 0;
}
