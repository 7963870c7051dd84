// Defines a function of the same name as lang_util.

function r = whoami
  r = 'lang_other';
