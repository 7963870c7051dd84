// Constant definitions for the library cases.

define kAnswer = 42

function r = twiceanswer
  r = 2 * kAnswer;
