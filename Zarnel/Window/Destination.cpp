/*
 * Builds the two kinds of entry that carry more than an id; their other payload fields keep their
 * defaults.
 */
#include "Window/Destination.h"

#include "Window/ReadingSession.h"

Destination Destination::reader(std::shared_ptr<ReadingSession> session)
{
    Destination entry(Kind::Reader);
    entry.m_session = std::move(session);
    return entry;
}

Destination Destination::evidence(::Evidence evidence)
{
    Destination entry(Kind::Evidence);
    entry.m_evidence = std::move(evidence);
    return entry;
}
