// The main menu's item texts, for the platform's tests: they drive the UI library with the menu
// the game uses without linking the game. MainMenu.ThePlatformTestsCopyIsTheGamesMenu
// (tests/play/game_screen_test.cpp) holds the copy to the game's.
#pragma once

inline const char* const kMainMenu[13] = {"__",
                                          "Start Game",
                                          "Resume Game",
                                          "High Scores",
                                          "__",
                                          "Skip to Level 2",
                                          "Skip to Level 3",
                                          "__",
                                          "Options",
                                          "Help",
                                          "About",
                                          "__",
                                          "Exit"};
