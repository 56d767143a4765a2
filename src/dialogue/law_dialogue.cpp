// The choice of the CR-39 etch-rate law and its constants.
#include "dialogue/law_dialogue.h"

#include "etch_model/etch_rate.h"

namespace korv {
namespace {

// Settles which etch-rate law a request uses and where its constants come from, writing the
// answers straight into the request. The number is asked first because it decides the rest: laws 3
// to 5 skip the remaining questions, while laws 1 and 2 go on to the choice between default and
// own constants.
void writeLawList(Window& w) {
  w.writeLine("  FIVE ALLOWED  V=Vt/Vb FUNCTIONS ARE ");
  w.writeLine(" ");
  w.writeLine("FUNCTION No 1 IS");
  w.writeLine("V=1.+(A1*EXP(-A3*Y)+A2*EXP(-A4*Y))*(1.-EXP(-A5*Y))");
  w.writeLine("FUNCTION No 2 IS ");
  w.writeLine("V=1.+exp(-a1*y+A4)-exp(-a2*y+A3)+exp(A3)-exp(A4)");
  w.writeLine("FUNCTION No 3 IS");
  w.writeLine("V=1.+exp(-0.06082*y+1.119)-exp(-0.8055*y+1.119)");
  w.writeLine("FUNCTION No 4 IS");
  w.writeLine("V=1+EXP(-A1*Y+A2-A3/Y +A4/y**A5) ");
  w.writeLine("FUNCTION No 5 IS");
  w.writeLine("V=   1. +  A1/(Y+A2)**B1)*(1-EXP(Y/A4))(lN(Y+A3)+Y/A5\t  ");
}

void askLawNumber(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params) {
  // The answer lands in the request before it is tested, so a 0 or 6 stays there only until the
  // next answer replaces it.
  do {
    platform.window.writeLine("PLEASE TYPE THE NUMBER OF THE FUNCTION 1 TO 5");
    keyboard.read({field(params.lawNumber, "function number")});
  } while (params.lawNumber < 1 || params.lawNumber > 5);
}

// Later tests, here and in runRequest, compare with the capital letters only, so a typed m must
// become M or the own constants would be neither read nor vetted.
char foldChoice(char answer) {
  if (answer == 'm') return 'M';
  if (answer == 'd') return 'D';
  return answer;
}

void askConstantsChoice(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params) {
  Window& w = platform.window;
  do {
    w.writeLine("DO YOU WISH DEFAULT CONSTANTS OR YOUR OWN CONSTANTS");
    w.writeLine("FOR YOUR CONSTANTS TYPE M");
    w.writeLine("FOR DEFAULT CONSTANTS TYPE D");
    keyboard.read({field(params.constantsChoice, "constants choice")});
    params.constantsChoice = foldChoice(params.constantsChoice);
  } while (params.constantsChoice != 'M' && params.constantsChoice != 'D');
}

void readOwnConstants(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params) {
  platform.window.writeLine("PLEASE TYPE THE VALUES OF CONSTANTS (SEPARATED BY SPACE OR BY RETURNS)");
  // The array is used from index 1, so that A[1] holds A1 and the indices match the printed
  // formulas.
  auto& A = params.A;
  if (params.lawNumber == 1) {
    keyboard.read({field(A[1], "A1"), field(A[2], "A2"), field(A[3], "A3"),
                   field(A[4], "A4"), field(A[5], "A5")});
  } else {
    // Law 2 has four constants; A5 keeps its value.
    keyboard.read({field(A[1], "A1"), field(A[2], "A2"), field(A[3], "A3"),
                   field(A[4], "A4")});
  }
}

}  // namespace

void runLawDialogue(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params) {
  writeLawList(platform.window);
  askLawNumber(platform, keyboard, params);
  if (params.lawNumber >= 3) {
    params.constantsChoice = 'D';  // laws 3 to 5 have fixed constants
    return;
  }
  askConstantsChoice(platform, keyboard, params);
  if (params.constantsChoice == 'M') {
    readOwnConstants(platform, keyboard, params);
  } else if (params.lawNumber == 2) {
    // Law 1 with default constants stores nothing here and keeps the values the request already
    // holds.
    storeLaw2Defaults(params.A);
  }
}

}  // namespace korv
