/*
 * Holds the two shared record lists and the store operations on them. Loads fetch an entity and
 * replace a list in reversed order. Deletions remove the object from the context and save before
 * the list is touched. New records get the current date text and are committed by a separate save.
 * Every failing save is followed by a rollback, so the context never keeps changes that were
 * reported as failed. A registered process reset empties both lists.
 */
#include "Records.h"

#include <algorithm>

#include "kit/core/Console.h"
#include "kit/core/DateFormat.h"
#include "kit/core/ProcessState.h"
#include "kit/core/RunLoop.h"

std::vector<SoundData> soundDataList;
std::vector<Words> wordsList;

namespace {
// Initializing this constant during static initialization is what registers the reset; the value
// itself is never read.
const bool listsReset = kit::registerProcessReset([] {
    soundDataList.clear();
    wordsList.clear();
});
}  // namespace

namespace {

template <typename Record>
bool loadList(kit::ManagedObjectContext& context, std::vector<Record>& list) {
    auto fetched = context.fetchLazily(Record::entityName);
    if (!fetched) {
        kit::log("Could not load data from database " + fetched.error().localizedDescription());
        return false;
    }
    // The store gives the records in the order they were inserted; the list shows the newest first.
    // Their objects are made as the list's cells read them.
    std::vector<Record> records;
    records.reserve(fetched->size());
    // Reverse iteration turns insertion order into newest first: records fetched as A, B, C end up
    // as C, B, A, so row 0 is the latest.
    for (auto it = fetched->rbegin(); it != fetched->rend(); ++it) records.emplace_back(std::move(*it));
    list = std::move(records);
    return true;
}

template <typename Record>
bool deleteFromList(kit::ManagedObjectContext& context, std::vector<Record>& list, std::size_t position) {
    if (position >= list.size()) return false;
    // The object is deleted from the context first and the list entry is erased only after the
    // save succeeds, so on failure the rollback restores the object and the list still matches it.
    context.deleteObject(list[position].object());
    if (auto saved = context.save(); !saved) {
        kit::log("Could not remove data item " + saved.error().localizedDescription());
        context.rollback();
        return false;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

}  // namespace

bool loadReadings(kit::ManagedObjectContext& context) {
    return loadList(context, soundDataList);
}
bool loadWords(kit::ManagedObjectContext& context) {
    return loadList(context, wordsList);
}

bool deleteRecord(kit::ManagedObjectContext& context, std::vector<SoundData>& list, std::size_t position) {
    return deleteFromList(context, list, position);
}

bool deleteRecord(kit::ManagedObjectContext& context, std::vector<Words>& list, std::size_t position) {
    return deleteFromList(context, list, position);
}

std::string recordDateText() {
    return kit::formatDate(kit::RunLoop::main().now(), "dd, MMMM  HH:mm");
}

SoundData insertReading(kit::ManagedObjectContext& context, std::int16_t maximum, std::int16_t minimum,
                        std::int16_t average, const std::string& place) {
    // Nothing is saved here; the caller commits with saveNewRecord, as storeReading does.
    const std::string date = recordDateText();
    SoundData record = SoundData::insert(context);
    record.setMaximum(maximum);
    record.setMinimum(minimum);
    record.setAverage(average);
    record.setCurrentDate(date);
    record.setPlace(place);
    return record;
}

Words insertWord(kit::ManagedObjectContext& context, const std::string& word) {
    const std::string date = recordDateText();
    Words record = Words::insert(context);
    record.setWord(word);
    record.setCurrentDate(date);
    return record;
}

bool saveNewRecord(kit::ManagedObjectContext& context) {
    if (auto saved = context.save(); !saved) {
        kit::log("Could not save data " + saved.error().localizedDescription());
        context.rollback();
        return false;
    }
    return true;
}

bool storeReading(kit::ManagedObjectContext& context, std::int16_t maximum, std::int16_t minimum, std::int16_t average,
                  const std::string& place) {
    insertReading(context, maximum, minimum, average, place);
    return saveNewRecord(context);
}

bool storeWord(kit::ManagedObjectContext& context, const std::string& word) {
    insertWord(context, word);
    return saveNewRecord(context);
}
