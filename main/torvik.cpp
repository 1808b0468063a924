// torvik: the Torvik OPC data hub's desktop program. See ui/frame/desktop_program.h.
#include <iostream>
#include <string>
#include <vector>

#include "ui/frame/desktop_program.h"

int main(int argc, char** argv) {
    using namespace torvik::ui;
    const DesktopCommandLine line = ParseDesktopCommandLine({argv + 1, argv + argc});
    // Tested first, so a line that carries an error is refused even when it also asks for help or
    // the version.
    if (!line.error.empty()) {
        std::cerr << line.error << "\n" << DesktopUsageText();
        return kDesktopExitUsage;
    }
    // Answered before any display is needed.
    if (line.options.help) {
        std::cout << DesktopUsageText();
        return kDesktopExitOk;
    }
    // Help wins when both are given.
    if (line.options.version) {
        std::cout << "torvik " << TORVIK_VERSION << "\n";
        return kDesktopExitOk;
    }
    // An exception that escapes while the program runs ends here too and gives the startup failure
    // code; the parsing above lies outside the try.
    try {
        return RunDesktopProgram(argv[0], line.options);
    } catch (const std::exception& error) {
        std::cerr << "torvik: " << error.what() << std::endl;
        return kDesktopExitStartupFailed;
    }
}
