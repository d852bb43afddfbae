"""scikit-learn's own checks of an estimator (the version Debian ships);
the two that cannot apply are declared in the estimator's tags."""

from sklearn.utils.estimator_checks import check_estimator

import kerun2


def test_check_estimator():
    check_estimator(kerun2.GMDHRegressor(threads=1))
