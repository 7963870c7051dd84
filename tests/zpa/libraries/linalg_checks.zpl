// Residual checks of the linear-algebra builtins, shared by the case files
// of the core builtins and of the library lapack: every residual is
// relative to the size of what it measures and must stay within
// 100·n·eps (the bound printed when it does not).

function report(name, residual, n)
  bound = 100 * n * eps;
  if residual <= bound
    fprintf('%s ok\n', name);
  else
    fprintf('%s %.3g > %.3g\n', name, residual, bound);
  end

function hilbert = hilbertmatrix(n)
  [I, J] = meshgrid(1:n);
  hilbert = 1 ./ (I + J - 1);

// A matrix with singular values 1 … 10^-(n-1) between random orthogonal
// factors.
function A = graded(n)
  [U, R] = qr(randn(n));
  [V, R] = qr(randn(n));
  A = U * diag(10 .^ -(0:n-1)) * V';

function check_decompositions(A, tag)
  n = size(A, 1);
  nA = norm(A);
  I = eye(n);
  [V, D] = eig(A);
  report(sprintf('%s eig', tag), norm(A*V - V*D) / (nA * norm(V)), n);
  [U, S, W] = svd(A);
  report(sprintf('%s svd', tag), max([norm(U*S*W' - A) / nA, norm(U'*U - I), norm(W'*W - I)]), n);
  [U, T] = schur(A);
  report(sprintf('%s schur', tag), max(norm(U*T*U' - A) / nA, norm(U'*U - I)), n);
  [Q, R] = qr(A);
  report(sprintf('%s qr', tag), max(norm(Q*R - A) / nA, norm(Q'*Q - I)), n);
  [L, U, P] = lu(A);
  report(sprintf('%s lu', tag), norm(P*A - L*U) / nA, n);
  [P, H] = hess(A);
  report(sprintf('%s hess', tag), max(norm(P*H*P' - A) / nA, norm(P'*P - I)), n);

function check_positive_definite(A, tag)
  n = size(A, 1);
  nA = norm(A);
  R = chol(A);
  report(sprintf('%s chol', tag), norm(R'*R - A) / nA, n);
  F = sqrtm(A);
  report(sprintf('%s sqrtm', tag), norm(F*F - A) / nA, n);

// A stable (its eigenvalues in the left half plane).
function check_equations(A, B, tag)
  n = size(A, 1);
  E = eye(n);
  X = lyap(A, E);
  report(sprintf('%s lyap', tag), norm(A*X + X*A' + E) / (2*norm(A)*norm(X) + norm(E)), n);
  Q = eye(n);
  R = eye(size(B, 2));
  X = care(A, B, Q, R);
  residual = A'*X + X*A - X*B*(R\B')*X + Q;
  report(sprintf('%s care', tag), norm(residual) / (2*norm(A)*norm(X) + norm(X*B)^2 + norm(Q)), n);
