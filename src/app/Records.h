#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SoundData.h"
#include "Words.h"
#include "kit/store/ManagedObjectContext.h"

// The two histories kept on the device and the operations every reader and writer uses. All of
// it runs on the main thread, on the view context of the "DbData" container that the
// application delegate owns; callers pass that context in.

// Saved readings and talker words, newest first. Shared by every instance of the list screens;
// each load replaces a list whole.
extern std::vector<SoundData> soundDataList;
extern std::vector<Words> wordsList;

// Fetch every record of the entity into its list, newest first. On failure the console line
// "Could not load data from database <description>" is written, the list stays as it was and
// false is returned.
bool loadReadings(kit::ManagedObjectContext& context);
bool loadWords(kit::ManagedObjectContext& context);

// Deletes the record at `position` of `list` and saves. After a successful save the entry
// leaves the list and true is returned. When the save fails, the console line "Could not remove
// data item <description>" is written, the deletion is rolled back so that the store, the
// context and the list agree, and false is returned. A position past the end does nothing.
bool deleteRecord(kit::ManagedObjectContext& context, std::vector<SoundData>& list, std::size_t position);
bool deleteRecord(kit::ManagedObjectContext& context, std::vector<Words>& list, std::size_t position);

// The current moment as "dd, MMMM  HH:mm" (two blanks before the hour), in the device's locale
// and the current time zone.
std::string recordDateText();

// New records with every attribute set and the record date text of this moment, pending in
// `context` until saveNewRecord.
SoundData insertReading(kit::ManagedObjectContext& context, std::int16_t maximum, std::int16_t minimum,
                        std::int16_t average, const std::string& place);
Words insertWord(kit::ManagedObjectContext& context, const std::string& word);

// Saves the new records pending in `context`. On failure the console line "Could not save data
// <description>" is written and the pending changes are rolled back, so that nothing that
// seemed to fail can be committed by a later save; returns false.
bool saveNewRecord(kit::ManagedObjectContext& context);

// insertReading / insertWord followed by saveNewRecord.
bool storeReading(kit::ManagedObjectContext& context, std::int16_t maximum, std::int16_t minimum, std::int16_t average,
                  const std::string& place);
bool storeWord(kit::ManagedObjectContext& context, const std::string& word);
