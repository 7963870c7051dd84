% Cross-check of the control design results against GNU Octave's control
% package. Expects, already defined, the values computed by the runtime:
% from crosscheck_dump (responses) and from the zpa console (conversions,
% realisations and margins, see octave_crosscheck.sh). Prints one line per
% check and exits with status 1 when any check fails.
pkg load control
failures = 0;

function ok = close_enough(a, b, tol)
  a = a(:); b = b(:);
  ok = numel(a) == numel(b) && all(abs(a - b) <= tol * max(1, max(abs(b))));
end

function p = trimmed(p)
  % Leading zero coefficients removed; the last one kept.
  k = find(p ~= 0, 1);
  if isempty(k), p = 0; else, p = p(k:end); end
end

function report(name, ok)
  if ok, printf('ok    %s\n', name); else, printf('FAIL  %s\n', name); end
end

function ok = same_tf(n1, d1, n2, d2, tol)
  % Two transfer functions compared by their coefficients, denominators
  % made monic and leading zeros removed.
  n1 = trimmed(n1 / d1(1)); d1 = trimmed(d1 / d1(1));
  n2 = trimmed(n2 / d2(1)); d2 = trimmed(d2 / d2(1));
  ok = close_enough(n1, n2, tol) && close_enough(d1, d2, tol);
end

tol = 1e-10;
sys = tf([1 3], [1 2 5 1]);

% Discretisations.
methods = {'zoh', 'foh', 'tustin', 'matched'};
for i = 1:numel(methods)
  [n, d] = tfdata(c2d(sys, 0.1, methods{i}), 'v');
  ok = same_tf(c2d_num{i}, c2d_den{i}, n, d, tol);
  failures += !ok;
  report(['c2d ' methods{i}], ok);
end

% tf(ss(...)) against ss2tf, and tf2ss's realisation against the model.
[n, d] = tfdata(tf(ss(ssA, ssB, ssC, ssD)), 'v');
ok = same_tf(ss2tf_num, ss2tf_den, n, d, tol);
failures += !ok; report('ss2tf', ok);
[n, d] = tfdata(tf(ss(tf2ssA, tf2ssB, tf2ssC, tf2ssD)), 'v');
ok = same_tf([1 3], [1 2 5 1], n, d, tol);
failures += !ok; report('tf2ss', ok);

% Margins: the upper gain margin and the phase margin (radians here, the
% crossings found by bisection to about 1e-8).
[gm, pm] = margin(tf(2, [1 3 3 1]));
ok = close_enough(margin_gm(2), gm, 1e-6) && close_enough(margin_pm, pm * pi / 180, 1e-6);
failures += !ok; report('margin', ok);

% Step and impulse at the sample times.
y = step(sys, step_t);
ok = close_enough(step_y, y, tol); failures += !ok; report('step', ok);
y = impulse(sys, impulse_t);
ok = close_enough(impulse_y, y, tol); failures += !ok; report('impulse', ok);
dsys = tf([0.2 0.1], [1 -1.2 0.5], 0.1);
y = step(dsys, dstep_t);
ok = close_enough(dstep_y, y, tol); failures += !ok; report('dstep', ok);

% Bode and Nyquist at the user frequencies.
[mag, ph] = bode(sys, bode_w);
ok = close_enough(bode_mag, squeeze(mag), tol); failures += !ok; report('bode magnitude', ok);
d = mod(bode_phase(:) - squeeze(ph)(:) * pi / 180 + pi, 2 * pi) - pi;
ok = all(abs(d) <= tol * 10); failures += !ok; report('bode phase', ok);
[mag, ph] = bode(dsys, dbode_w);
ok = close_enough(dbode_mag, squeeze(mag), tol); failures += !ok; report('discrete bode', ok);
[re, im] = nyquist(sys, bode_w);
ok = close_enough(nyquist_re, squeeze(re), tol) && close_enough(nyquist_im, squeeze(im), tol);
failures += !ok; report('nyquist', ok);

exit(failures > 0);
