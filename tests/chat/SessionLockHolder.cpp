// A chat-client stand-in for the session lock tests: takes the lock at start, then
// follows commands on stdin ("acquire", "release", "quit"), answering each on stdout.
#include "chat/SessionLock.h"

#include <QCoreApplication>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    acquireSessionLock();
    std::cout << "acquired" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "quit")
            break;
        if (line == "acquire")
            acquireSessionLock();
        else if (line == "release")
            releaseSessionLock();
        std::cout << line << "d" << std::endl;
    }
    return 0;
}
