/*
 * Builds the texts that report reading problems: a summary of them, the place of a record, and the
 * notice that reading stopped, which takes such a place as its start.
 */
#include "datafile/FieldReader.h"

std::string FieldReader::describeProblems() const
{
    // Without problems this returns firstProblem as it stands; with 3 the text ends in "(and 2
    // more problems)".
    if (problems <= 1)
        return firstProblem;
    return firstProblem + " (and " + std::to_string(problems - 1) + " more problems)";
}

std::string FieldReader::recordPlace(const std::string& fileName, std::uint64_t line,
                                     const char* kind, int record, int recordCount,
                                     const std::string& name)
{
    // record counts from 0, so record 0 of 12 is shown as "record 1 of 12".
    std::string place = fileName + ", line " + std::to_string(line) + ", " + kind + " record " +
                        std::to_string(record + 1) + " of " + std::to_string(recordCount);
    if (!name.empty())
        place += " (" + NumberToken::quoted(name) + ")";
    return place;
}

std::string FieldReader::stopMessage(const std::string& place, const ReadingStops& stops,
                                     int recordsAfter)
{
    // With recordsAfter 3 the text ends "this record and the 3 after it are not read".
    return place + ", field " + stops.field + ": " + stops.problem +
           "; reading stops here, this record " +
           (recordsAfter > 0 ? "and the " + std::to_string(recordsAfter) + " after it are not read"
                             : std::string("is not read"));
}
