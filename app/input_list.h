// The input list's handlers that do not need the window: adding pictures,
// moving and deleting the selection and fitting the horizontal scroll
// extent. Each changes the list in one batch, so that the view lays its rows
// out once whatever the length of the list.
//
// Each item shows a picture's path and keeps the name a set records for it
// when it came from a folder dropped with its sub-folders (TPictureInputs),
// so that the window records trees as vorel encode -r does.
#ifndef VOREL_APP_INPUT_LIST_H_
#define VOREL_APP_INPUT_LIST_H_

#include <string>
#include <vector>

class QListWidget;

namespace vorel {

class TListBoxEx;

// Appends pictures (paths) in order, each with its tree name ("" or none
// given: the usual last folder and file name).
void AddInputs(QListWidget* list, const std::vector<std::string>& pictures,
               const std::vector<std::string>& tree_names);

// The tree names of the items in list order, as TEncodeSettings::TreeNames
// takes them: empty when no item has one.
std::vector<std::string> InputTreeNames(const QListWidget* list);

// Direction 0 moves every selected item one place down, 1 one place up; any
// other value does nothing. A run of adjacent selected items moves as a block
// while the neighbour on the side of the move is unselected, so a run that
// touches that end of the list stays.
void MoveSelection(QListWidget* list, int direction);

// Removes every selected item.
void DeleteSelection(QListWidget* list);

// The list's horizontal scroll extent becomes the pixel width of its widest
// item in the list's font (0 when empty) plus margin.
void FitScrollWidth(TListBoxEx* list, int margin);

}  // namespace vorel

#endif  // VOREL_APP_INPUT_LIST_H_
