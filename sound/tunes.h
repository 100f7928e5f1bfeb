// The two level tunes and the three jingles. Each is a thread body, except LifeLostJingle, which
// the main thread calls directly and waits for.
#pragma once

// Tunes: endless loops, ended inside PlayNote by a stop request or a newer tune.
void LevelTuneA();
void LevelTuneB();

// Jingles: play once to their end, whatever StopMusic says.
void LifeLostJingle();
void GameOverJingle();
void LevelClearJingle();
