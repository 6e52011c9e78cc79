// The command's words in the user's language, through gettext: English by
// default, and Japanese under a Japanese locale, where they are the words
// the window shows. The core speaks the window's Japanese; Localize gives
// its texts back in the user's language.
#ifndef VOREL_CLI_MESSAGES_H_
#define VOREL_CLI_MESSAGES_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::cli {

// Takes the user's locale for messages and character types (numbers stay
// in the C form) and opens the "vorel" catalogue from share/locale beside
// the program's folder, so an installed and a built program both find theirs.
void InitMessages();

// msgid in the user's language.
std::string Tr(const char* msgid);

// pattern with each "%s" replaced by the next of args, in order.
std::string Format(std::string_view pattern, std::initializer_list<std::string> args);
std::string FormatList(std::string_view pattern, const std::vector<std::string>& args);

// A text of the core (the window's words) in the user's language: a text of
// a known form is put into that form's English or Japanese words, anything
// else is given back as it is.
std::string Localize(const std::string& core_text);

// The core text forms Localize knows: the window's Japanese with "%s"
// holes, and the English msgid that the catalogue translates back to it.
struct TCoreTextForm {
  const char* Japanese;
  const char* Msgid;
};
const std::vector<TCoreTextForm>& CoreTextForms();

}  // namespace vorel::cli

#endif  // VOREL_CLI_MESSAGES_H_
