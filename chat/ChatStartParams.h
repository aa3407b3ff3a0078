#pragma once

#include <QString>

// What main hands to the chat start and the chat window.
struct ChatStartParams
{
    QString webSocketUrl;   // the command-line argument, unchanged
    QString logNameSuffix;  // appended to the log base name; main leaves it empty
};
