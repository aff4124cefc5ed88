/*
 * Turns the command line into settings and hands them to Run, whose result is the exit code; bad
 * arguments give 2, help gives 0 and an exception gives 1.
 */
#include <iostream>

#include "player/lib/PlayerApp.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tarvel_player::Settings settings;
  std::string error;
  if (!tarvel_player::ParseArgs(args, settings, &error)) {
    std::cerr << "tarvel: " << error << "\n" << tarvel_player::HelpText();
    return 2;
  }
  if (settings.help) {
    std::cout << tarvel_player::HelpText();
    return 0;
  }
  try {
    return tarvel_player::Run(settings);
  } catch (const std::exception& e) {
    std::cerr << "tarvel: " << e.what() << "\n";
    return 1;
  }
}
