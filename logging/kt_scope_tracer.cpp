/*
 * Brackets a scope in the log with "-->name" at construction and "<--name" at destruction, each at
 * level 1 and only while debug logging is on.
 */
#include "logging/kt_logger.h"

ScopeTracer::ScopeTracer(const char* file, int line, const char* name) : name(name)
{
    if (!DebugLoggingEnabled())
        return;
    location = AgentLogger::FormatFileLine(file, static_cast<unsigned>(line));
    const std::string text = std::string("-->") + name;
    if (DebugLoggingEnabled())
        LogMessage(1, __FILE__, __LINE__, text);
}

ScopeTracer::~ScopeTracer()
{
    if (DebugLoggingEnabled())
        LogMessage(1, __FILE__, __LINE__, std::string("<--") + name);
}
