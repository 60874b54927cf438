// Entry point of the game program.
#include "shell/application.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return Application::Main(args);
}
