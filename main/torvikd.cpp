// torvikd: the Torvik OPC data hub as a headless service. See main/service/service_main.h.
#include <iostream>
#include <string>
#include <vector>

#include "main/service/service_main.h"

int main(int argc, char** argv) {
    try {
        return torvik::service::RunService(std::vector<std::string>(argv + 1, argv + argc),
                                           std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "torvikd: " << error.what() << std::endl;
        return torvik::service::kExitStartupFailed;
    }
}
