% GNU Octave's control package on the models of control_response_bench.cpp
% (see bench/control_models.h): prints "name microseconds-per-call" for
% bode(sys, w) of the 10th-order transfer function and of the 20-state
% model on 200 frequencies, step(sys, t) of the 20-state model on the 201
% times the runtime uses, and rlocus of the 6th-order loop.
pkg load control

function us = per_call(f, minimum_seconds)
  f();  % warm up
  calls = 0; t0 = tic;
  do
    f(); calls++;
  until toc(t0) >= minimum_seconds
  us = toc(t0) / calls * 1e6;
end

den = 1;
for k = 0:4
  w = 0.5 * 2^k;
  den = conv(den, [1, 2 * 0.3 * w, w^2]);
end
tf10 = tf([1 2 3], den);
A = zeros(20); B = ones(20, 1); C = zeros(1, 20);
for k = 0:9
  w = 0.3 * 1.6^k; i = 2 * k + 1;
  A(i:i+1, i:i+1) = [-0.3*w, w; -w, -0.3*w];
  C(i) = 1; C(i + 1) = 0.5;
end
ss20 = ss(A, B, C, 0);
w = 0.01 * 10.^(4 * (0:199) / 199);
% The default span of the runtime's step: ten time constants per pole.
p = eig(A); span = min(sum(10 ./ abs(p)), 1e6);
t = (0:200) * span / 200;
loop = tf(conv([1 2], [1 5]), conv(conv(conv([1 0], [1 1]), conv([1 3], [1 2 10])), [1 8]));

printf('bode_tf10 %.3f\n', per_call(@() bode(tf10, w), 1));
printf('bode_ss20 %.3f\n', per_call(@() bode(ss20, w), 1));
printf('step_ss20 %.3f\n', per_call(@() step(ss20, t), 1));
printf('rlocus_tf6 %.3f\n', per_call(@() rlocus(loop), 1));
